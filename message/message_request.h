// The message plug-in's texts and the reading of its command-line text, as
// pure functions: which answer a run gives, and the record it hands over.
#pragma once

#include <string>
#include <string_view>

#include "channel/message_channel.h"

namespace tarnbrook {

inline constexpr std::string_view kServerWindowTitle = "Tarnbrook Pro";
inline constexpr std::string_view kServiceWindowTitle = "Tarnbrook Pro - NT Service";
inline constexpr std::string_view kAnswerFileName = "include.tbk";
inline constexpr std::string_view kMonitorProgramName = "gullwatch";

// The form visitors fill in (CR LF line ends, none after the last line).
extern const std::string_view kMessageForm;
extern const std::string_view kNameMissingAnswer;
extern const std::string_view kMessageMissingAnswer;
extern const std::string_view kSubmittedAnswer;
extern const std::string_view kNotDeliveredAnswer;

// The value after the first occurrence of key (letter case ignored) up to the
// next "&" or the end; empty when the key is missing.
std::string GetFormField(std::string_view text, std::string_view key);

// A form value made ready for the channel: characters below code 32 other than
// CR, LF and TAB removed (no visitor can forge a separator of the channel or
// of a day log), then blanks trimmed at both ends.
std::string CleanFormValue(std::string_view value);

struct MessageRequest {
    enum class Kind { About, Config, Form, NameMissing, MessageMissing, Message };
    Kind kind = Kind::Form;
    MessageRecord record;  // for Message
};

// What a command-line text asks for, once the server is known to run.
MessageRequest ReadCommandText(std::string_view text);
// The same, with the name and message read from the query as it came
// (QUERY_STRING): split at "&" and "=" before decoding, so a message may hold
// "&", "=", "+" and "%". text still decides between About, Config and the form.
MessageRequest ReadCommandText(std::string_view text, std::string_view queryString);

// The About window's content, as text.
// The help page shipped with the programs, two folders above the plug-in's
// own folder (<program folder>/Plugins/Message/).
std::string MessageHelpPath(const std::string& pluginFolder);
// What "/About" prints where no window can show it.
std::string AboutText(std::string_view helpPath);

}  // namespace tarnbrook
