// core/filedef.h
// Managed file units. A file opened by name through a FILE record gets the
// lowest free unit number from 100 (from 300 for a file deleted on close) up
// to 9999, is registered, and is read or written through unitStream(unit)
// until clfi closes it, keeping or deleting the file. Units are entries of
// one table of open streams; code that keeps a file open on a fixed unit
// number of its own may put it in the same table (openFixedUnit), where the
// manager sees it as open but not as one of its own files.
#pragma once

#include <istream>
#include <string>

namespace astro {

constexpr int kMaxManagedFiles = 100;
constexpr int kMaxUnitNumber = 9999;

// One managed file.
struct FILE {
  int unit = -1;               // unit once opened by opfi, -1 otherwise
  std::string name;            // path of the file
  bool statusUnknown = false;  // true: created when missing; false: must exist
  bool deleteOnClose = false;  // true: clfi deletes the file; units from 300
  bool readOnly = false;       // true: opened for reading only (reference data, inputs)

  // Opens the named file on a new unit, registers it and sets unit.
  // A file already open in this process only warns "Opening an opened file is
  // attempted and will be ignored." and leaves unit at -1 unless it is this
  // record's own open unit. A missing file with statusUnknown false raises
  // 4005; a failed open raises 4003 and frees its registry entry. A record
  // opened for reading only takes a regular file alone (core/input_file.h):
  // a folder, a device or a FIFO raises 4003 with the detail "(name is not a
  // regular file)". No open waits for the other end of a FIFO. A record that
  // may write, named as one of the process's own descriptors open for writing
  // or leading to the very file of standard input, output or error
  // (ownDescriptor, core/product_file.h), is opened on a copy of that
  // descriptor (see unitStream). After any failure unit is -1. With an error
  // pending, nothing is opened.
  void opfi();
};

// The lowest unit number from base upward (only base itself above 9999) that
// no registered file uses. A full registry raises 4018 and a registry that
// holds every unit up to 9999 raises 4019; both give -1.
int rqfu(int base);

// A FILE record with the name (without trailing blanks) and flag, opened
// through opfi.
FILE newFile(const std::string& name, bool statusUnknown = false);

// A FILE record of an existing input, opened through opfi for reading only:
// a regular file alone is taken.
FILE newInputFile(const std::string& name);

// Closes the unit, deleting the file when its record asked for it (never the
// file of one of the process's own descriptors), and removes it from the
// registry. A unit that is not open warns "Closing an
// unopened file is attempted and will be ignored."; an open unit that the
// manager did not open raises 4020 and stays open; a failed close or delete
// raises 4004.
void clfi(int unit);

// The stream of an open unit (managed or fixed), nullptr when none is open.
// It stands at the start of the file, open for reading and writing (for
// reading only when writing is not permitted or the record asked for it).
// A unit opened by opfi on a regular file is a sequential text file: a write
// ends the file after the last character written (what followed is cut off
// before the unit is next read, repositioned, flushed or closed). On a pipe,
// a terminal or a device every write arrives as written, nothing cut. A unit
// on one of the process's own descriptors stands where that descriptor stands
// and shares its position with the console: each write goes straight in,
// after what the console printed before it, nothing cut; the unit tells its
// position but is not repositioned, and it is read only when the descriptor
// was opened for reading too. A fixed unit is written in place, its length
// kept.
std::iostream* unitStream(int unit);

// True when the unit is open.
bool unitIsOpen(int unit);

// The path of the file open on the unit (managed or fixed), empty when none
// is open: what readers name in their error reports.
std::string unitFileName(int unit);

// Opens a file on a fixed unit number outside the manager's registry, for
// reading and writing (created when missing when createIfMissing is true).
// False when the unit is already open or the file cannot be opened.
bool openFixedUnit(int unit, const std::string& name, bool createIfMissing);

// Closes a fixed unit opened by openFixedUnit; registered units are left to
// clfi. False when the unit is not an open fixed unit.
bool closeFixedUnit(int unit);

// Number of registered files.
int openFileCount();

// Closes every unit, without deleting files, and empties the registry: for
// tests. The library itself never calls it.
void resetFileUnits();

}  // namespace astro
