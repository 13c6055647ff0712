#include "core/product_file.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace astro {
namespace {

// The temporary files that exist now, kept where a signal handler can reach
// them without allocating: fixed slots of fixed length, a slot in use once
// its path is stored.
constexpr int kSlots = 64;
constexpr std::size_t kPathLength = 4096;

struct PartialSlots {
  char paths[kSlots][kPathLength];
  std::atomic<bool> used[kSlots];
};

PartialSlots& partialSlots() {
  static PartialSlots slots{};
  return slots;
}

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removePartialsAndEnd(int signalNumber) {
  PartialSlots& slots = partialSlots();
  for (int k = 0; k < kSlots; ++k)
    if (slots.used[k].load(std::memory_order_acquire)) ::unlink(slots.paths[k]);
  // End with the signal itself, as the default action would have.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signalNumber, &fallback, nullptr);
  ::raise(signalNumber);
}

// Installed once, at the first product: the handlers above where the
// signal has its default action (a program's own handler is kept), and
// SIGXFSZ ignored where it has its default action.
void installSignalCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signalNumber : kCleanedSignals) {
      struct sigaction current {};
      if (::sigaction(signalNumber, nullptr, &current) != 0) continue;
      if (current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = removePartialsAndEnd;
      sigemptyset(&handler.sa_mask);
      for (int other : kCleanedSignals) sigaddset(&handler.sa_mask, other);
      ::sigaction(signalNumber, &handler, nullptr);
    }
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
  });
}

// Stores the path in a free slot: its index, or -1 when every slot is taken
// or the path is too long (the file is then written all the same, only not
// removed by a signal).
int claimSlot(const std::string& path) {
  if (path.size() >= kPathLength) return -1;
  PartialSlots& slots = partialSlots();
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  for (int k = 0; k < kSlots; ++k) {
    if (slots.used[k].load(std::memory_order_acquire)) continue;
    std::memcpy(slots.paths[k], path.c_str(), path.size() + 1);
    slots.used[k].store(true, std::memory_order_release);
    return k;
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) partialSlots().used[slot].store(false, std::memory_order_release);
}

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

}  // namespace

ProductFile::ProductFile(std::string finalName)
    : finalName_(std::move(finalName)),
      partialName_(finalName_ + ".partial-" + std::to_string(::getpid())) {
  installSignalCleanup();
  slot_ = claimSlot(partialName_);
  errno = 0;
  out_.open(partialName_, std::ios::out | std::ios::trunc | std::ios::binary);
  open_ = out_.is_open();
  if (!open_) {
    failure_ = "cannot create " + finalName_ + ": " + systemReason(errno);
    failedAt_ = Failure::Open;
    releaseSlot(slot_);
    slot_ = -1;
  }
}

ProductFile::~ProductFile() { discard(); }

void ProductFile::discard() {
  if (!open_) return;
  if (out_.is_open()) out_.close();
  ::unlink(partialName_.c_str());
  releaseSlot(slot_);
  slot_ = -1;
  open_ = false;
}

bool ProductFile::commit() {
  if (!open_) {
    if (failure_.empty()) {
      failure_ = "cannot write " + finalName_ + ": already given up";
      failedAt_ = Failure::Write;
    }
    return false;
  }
  errno = 0;
  out_.flush();
  bool written = !out_.fail();
  int error = errno;
  out_.close();
  if (out_.fail()) {
    written = false;
    if (error == 0) error = errno;
  }
  if (!written) {
    failure_ = "cannot write " + finalName_ + ": " + systemReason(error);
    failedAt_ = Failure::Write;
    discard();
    return false;
  }
  if (::rename(partialName_.c_str(), finalName_.c_str()) != 0) {
    failure_ = "cannot put " + finalName_ + " in place: " + systemReason(errno);
    failedAt_ = Failure::Open;
    discard();
    return false;
  }
  releaseSlot(slot_);
  slot_ = -1;
  open_ = false;
  return true;
}

bool writeProductFile(const std::string& fileName, const std::string& text, std::string* why) {
  ProductFile product(fileName);
  if (product.ok()) product.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  if (product.commit()) return true;
  if (why != nullptr) *why = product.failure();
  return false;
}

}  // namespace astro
