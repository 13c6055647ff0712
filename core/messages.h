// core/messages.h
// Console messages of application-level code: an error or a warning from a
// numbered message of a message family or from two free texts, printed or
// not and followed by a stop or not, as four process-wide settings say. The
// two-line element searches read printWarnings and stopAfterWarning too.
// Nothing here uses the error heap.
#pragma once

#include <string>

namespace astro {

// The component's settings and message tables.
struct MessageSettings {
  bool printErrors = true;
  bool stopAfterError = true;
  bool printWarnings = true;
  bool stopAfterWarning = false;
  bool messagesLoaded = false;
};

// The one instance of the settings.
MessageSettings& messageSettings();

// Back to the start values (tests).
void resetMessages();

// Fills the family-name and message tables once.
void loadMessages();

// Name of a family number, or "unknown family" for one without a name.
std::string messageFamilyName(int family);

// Message of a code, or "unknown message" for one without a text.
std::string messageText(int code);

// "Error @ " and the family name of code / 1000, then the message of the
// code; a stop (status 1) after it when stopAfterError is set.
void reportObsError(int code);

// The same with "Warning @ ", printWarnings and stopAfterWarning (status 1
// too: a run cut short by a warning did not end normally).
void reportObsWarning(int code);

// "Error @ " and text1, then text2; a stop (status 1) when stopAfterError.
void reportErrorText(const std::string& text1, const std::string& text2);

// "Warning @" and text1, then text2; a stop (status 1) when stopAfterWarning.
void reportWarningText(const std::string& text1, const std::string& text2);

}  // namespace astro
