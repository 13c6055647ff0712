// core/textio.h
// The text input/output kit: every report, file and message of the library is
// written and read through it. Fields follow the classic edit descriptors
// (Iw, Iw.m, Fw.d, Ew.d, ESw.d, Dw.d, Aw, Lw, nX, literals, groups and '/'),
// free-format (list-directed) lines start with one blank, and the readers keep
// the end of a file apart from a value that is not a number. One include for
// the whole kit:
//   core/edit_descriptors.h  one value into one field
//   core/free_format.h       the console, the values of a line, free-format lines
//   core/runtime_format.h    formats given as text, written by one interpreter
//   core/text_readers.h      free-format and fixed-column readers
#pragma once

#include "core/edit_descriptors.h"
#include "core/free_format.h"
#include "core/runtime_format.h"
#include "core/text_readers.h"
