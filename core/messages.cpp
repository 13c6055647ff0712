// core/messages.cpp
#include "core/messages.h"

#include <map>

#include "core/process.h"
#include "core/textio.h"
#include "core/strings.h"

namespace astro {

namespace {

// Prints numbered or free-text errors and warnings to the console and, if the settings say so,
// ends the process. Numbered reports look up a family name and a text in two maps, filled on first
// use. The settings and the maps are function-local statics shared by all callers, without locking
// of their contents.
struct MessageTables {
  std::map<int, std::string> families;
  std::map<int, std::string> messages;
};

MessageTables& tables() {
  static MessageTables instance;
  return instance;
}

}  // namespace

MessageSettings& messageSettings() {
  static MessageSettings instance;
  return instance;
}

// Both must be reset together: messagesLoaded lives in the settings, so clearing the maps alone
// would leave every lookup answering "unknown".
void resetMessages() {
  messageSettings() = MessageSettings();
  tables() = MessageTables();
}

void loadMessages() {
  MessageSettings& settings = messageSettings();
  if (settings.messagesLoaded) return;
  MessageTables& t = tables();
  t.families[1] = "observation";
  t.families[2] = "observationForOD";
  t.messages[101] = "there is no ephemeris file to read.";
  t.messages[201] = "there is no enough ephemeris in satellite.";
  t.messages[202] = "epoch of satellite ephemeris is not consisted with input epoch.";
  // Set last, so a fill cut short by an exception is simply repeated, rewriting the same keys.
  settings.messagesLoaded = true;
}

std::string messageFamilyName(int family) {
  loadMessages();
  // find, unlike operator[], adds no empty entry for an unknown number.
  auto found = tables().families.find(family);
  return found == tables().families.end() ? "unknown family" : found->second;
}

std::string messageText(int code) {
  loadMessages();
  auto found = tables().messages.find(code);
  return found == tables().messages.end() ? "unknown message" : found->second;
}

void reportObsError(int code) {
  loadMessages();
  const MessageSettings& settings = messageSettings();
  if (settings.printErrors) {
    printFree({"Error @ " + trimRight(messageFamilyName(code / 1000))});
    printFree({trimRight(messageText(code))});
  }
  // Independent of printing: with printErrors off, the run still ends, silently. stopProcess never
  // returns here.
  if (settings.stopAfterError) stopProcess(kExitFailure);
}

void reportObsWarning(int code) {
  loadMessages();
  const MessageSettings& settings = messageSettings();
  if (settings.printWarnings) {
    printFree({"Warning @ " + trimRight(messageFamilyName(code / 1000))});
    printFree({trimRight(messageText(code))});
  }
  // Off by default, so the caller normally carries on after a warning.
  if (settings.stopAfterWarning) stopProcess(kExitFailure);
}

// Needs no loadMessages, since both texts come from the caller.
void reportErrorText(const std::string& text1, const std::string& text2) {
  const MessageSettings& settings = messageSettings();
  if (settings.printErrors) {
    printFree({"Error @ " + trimRight(text1)});
    printFree({trimRight(text2)});
  }
  if (settings.stopAfterError) stopProcess(kExitFailure);
}

void reportWarningText(const std::string& text1, const std::string& text2) {
  const MessageSettings& settings = messageSettings();
  if (settings.printWarnings) {
    printFree({"Warning @" + trimRight(text1)});
    printFree({trimRight(text2)});
  }
  if (settings.stopAfterWarning) stopProcess(kExitFailure);
}

}  // namespace astro
