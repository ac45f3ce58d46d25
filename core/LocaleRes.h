// The game's language and the localised texts of the SDK's own messages.
#pragma once

#include <mutex>
#include <string>

// A text that one thread replaces while others read it.
class GuardedText {
  public:
    std::wstring get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    void set(std::wstring text) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = std::move(text);
    }

  private:
    mutable std::mutex mutex_;
    std::wstring text_;
};

// The current language name in lower case ("zh_cn"); empty until a language is set. Written
// only by the language setting; read on any thread.
extern GuardedText mLocaleName;

class LocaleRes {
  public:
    // The language setting behind Venlark_Entry::SetLanguage, on the calling (game's) thread.
    // Null: the language of the configuration's localeId, or "en_GB". The name is lowered and
    // checked; a rejected name changes nothing. Errors are logged, never thrown.
    static void setLanguage(const wchar_t* language);

    // Reads the texts of `language` from "{resourceFolder}/resources/{folder}/..." over those
    // loaded before; the same language twice reads its file once. Game's thread. May throw
    // (out of memory); a missing or broken file is only logged.
    static void load(const std::wstring& language, const std::wstring& resourceFolder);

    // Any thread: the text "venlark_us_ui_string_errorcode_{code}", or defaultText.
    static std::wstring getErrorCodeText(const std::wstring& code, const std::wstring& defaultText);

    // The library's own rule for a language name, in place of the runtime's named locales:
    // 1 to 84 ASCII letters, digits, '_' or '-', starting with a letter.
    static bool isValidLocaleName(const std::wstring& name);
};

namespace venlark_testing {
// Back to the state at load: no language, no texts.
void reset_locale_res();
}  // namespace venlark_testing
