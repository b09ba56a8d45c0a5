/*
 * Collects the names of program-folder files that could not be written and tells the learner about
 * them. save_report_failed logs each name once a run and queues it with its error.
 * save_report_show joins the queued files into one warning box, giving each file's path and the
 * error's Korean text, and then empties the queue. The set of names already told lasts until
 * save_report_reset, so a file that fails again is neither logged nor shown.
 */
#include "typing/practice/save_report.h"

#include "platform/controls/msgbox.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/log.h"
#include "platform/window/focus.h"
#include "typing/data/johab.h"
#include "typing/data/tutor_paths.h"

#include <set>
#include <vector>

namespace {

struct Failure {
    std::string name;
    uint32_t error;
};

struct ErrorText {
    uint32_t error;
    const char* utf8;
};

// The errors a save in the program folder meets, in the learner's words.
const ErrorText kErrorTexts[] = {
    { plat::ERROR_FILE_NOT_FOUND, "파일을 찾을 수 없습니다." },
    { plat::ERROR_PATH_NOT_FOUND, "폴더를 찾을 수 없습니다." }, // the folder went away
    { plat::ERROR_ACCESS_DENIED, "쓰기 권한이 없습니다." }, // a read-only file or folder
    { plat::ERROR_NOT_ENOUGH_MEMORY, "메모리가 부족합니다." },
    { plat::ERROR_WRITE_PROTECT, "디스크가 쓰기 금지되어 있습니다." },
    { plat::ERROR_SHARING_VIOLATION, "다른 프로그램이 파일을 쓰고 있습니다." },
    { plat::ERROR_HANDLE_DISK_FULL, "디스크 공간이 부족합니다." },
    { plat::ERROR_DISK_FULL, "디스크 공간이 부족합니다." },
    { plat::ERROR_FILE_TOO_LARGE, "파일이 4MB를 넘어 더 쓸 수 없습니다." }, // a settings file
};

constexpr char kHeadUtf8[] = "다음 파일을 저장하지 못했습니다. 이번에 바뀐 내용은 남지 않습니다.";
constexpr char kUnknownUtf8[] = "알 수 없는 오류입니다";
constexpr char kCaption[] = "Error";

// told only grows, which is what keeps a repeated failure silent; waiting empties with each box.
struct {
    std::set<std::string> told;
    std::vector<Failure> waiting;
} s_report;

std::string korean(const char* utf8) { return plat::utf8_to_code_page(kKoreanCodePage, utf8); }

} // namespace

std::string save_report_error_text(uint32_t error)
{
    for (const ErrorText& row : kErrorTexts) {
        if (row.error == error)
            return korean(row.utf8);
    }
    // An error not in the table, say 1234, reads as the unknown text followed by " (1234).".
    return korean(kUnknownUtf8) + " (" + std::to_string(error) + ").";
}

void save_report_failed(std::string_view name, uint32_t error)
{
    std::string file(name);
    if (!s_report.told.insert(file).second)
        return;
    plat::log_event("file not saved " + plat::log_quote(file) + " error " + std::to_string(error));
    s_report.waiting.push_back({ file, error });
}

void save_report_show()
{
    if (s_report.waiting.empty())
        return;
    std::string text = korean(kHeadUtf8);
    for (const Failure& failure : s_report.waiting)
        text += "\r\n" + path_in_program_folder(failure.name) + ": "
            + save_report_error_text(failure.error);
    // Emptied only after the text is built, so the next box holds only later failures.
    s_report.waiting.clear();
    plat::message_box(plat::get_active_window(), text.c_str(), kCaption, plat::MB_ICONWARNING);
}

void save_report_reset() { s_report = {}; }
