/*
 * Splits the command line into the program and a set of arguments that get_value searches by key.
 * The set sorts the arguments and drops duplicates, so their order on the command line does not
 * matter.
 */
#include "channels/channel_sdk_qqgame_command_line_args.h"

#include "core/DataHelper.h"
#include "platform/Platform.h"

command_line_args::command_line_args()
    : command_line_args(venlark::platform::command_line_arguments()) {}

command_line_args::command_line_args(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::wstring text = DataHelper::Utf8ToWide(arguments[i]);
        if (i == 0) {
            program_ = std::move(text);
        } else {
            arguments_.insert(std::move(text));
        }
    }
}

std::wstring command_line_args::get_value(const std::wstring& key) const {
    for (const std::wstring& argument : arguments_) {
        // The length test keeps the index below in range. Looking up pf passes over pfkey=x,
        // because k follows the prefix.
        if (argument.size() <= key.size() || argument.compare(0, key.size(), key) != 0) continue;
        const wchar_t separator = argument[key.size()];
        if (separator == L'=' || separator == L':') return argument.substr(key.size() + 1);
    }
    return std::wstring();
}
