// The process command line as the QQ game hall writes it: "key=value" or "key:value"
// arguments after the program.
#pragma once

#include <set>
#include <string>
#include <vector>

class command_line_args {
  public:
    // The process's own command line.
    command_line_args();
    // `arguments` with the program first, as UTF-8 texts.
    explicit command_line_args(const std::vector<std::string>& arguments);

    // The first argument, in the set's order, that is longer than `key`, starts with it and has
    // '=' or ':' right after it: the rest after that character. Empty when none matches.
    // Since ':' sorts before '=', "id:a" wins over "id=b".
    std::wstring get_value(const std::wstring& key) const;

    const std::wstring& program() const { return program_; }

  private:
    std::wstring program_;
    std::set<std::wstring> arguments_;
};
