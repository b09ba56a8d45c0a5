// The catalogue lives from the first long-text screen to shutdown, the choice with it.
#include "typing/practice/story_catalog.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/profile.h"
#include "typing/data/tutor_paths.h"
#include "typing/practice/tutor_settings.h"

#include <array>

// entries is filled once, by the scan or by story_catalog_set; current keeps the chosen entry
// index for languages 0 and 1, or kNoStory when there is none.
static struct {
    std::vector<StoryEntry> entries;
    bool built = false;
    std::array<int32_t, 2> current { kNoStory, kNoStory };
} s_catalog;

static bool is_readme(const std::string& name)
{
    return plat::lstrcmpi(name.c_str(), "readme.txt") == 0;
}

void story_catalog_scan()
{
    if (s_catalog.built)
        return;
    // Marked built before searching, so a folder without text files is not searched again.
    s_catalog.built = true;
    plat::FindData found;
    plat::FindHandle search = plat::find_first_file(path_in_data_folder("*.TXT"), found);
    if (!search)
        return;
    do {
        if ((found.attributes & plat::FILE_ATTRIBUTE_DIRECTORY) || is_readme(found.name))
            continue;
        std::string bytes;
        // An unreadable file is left out of the catalogue; only its first kStoryTitleBytes bytes
        // are passed on as the head.
        if (!text_file_read(path_in_data_folder(found.name), bytes))
            continue;
        // The stored size is the found size capped at kTextFileMax, which is as much as
        // text_file_read reads.
        const uint32_t size = uint32_t(std::min<uint64_t>(found.size, kTextFileMax));
        s_catalog.entries.push_back(
            story_entry_from_head(found.name, bytes.substr(0, kStoryTitleBytes), size));
    } while (plat::find_next_file(search, found));
    plat::find_close(search);
}

bool story_catalog_built() { return s_catalog.built; }

void story_catalog_set(std::vector<StoryEntry> entries)
{
    // Resetting first also clears any current choice, which may index an earlier list.
    s_catalog = {};
    s_catalog.entries = std::move(entries);
    s_catalog.built = true;
}

const std::vector<StoryEntry>& story_catalog() { return s_catalog.entries; }

const StoryEntry* story_entry(int32_t index)
{
    if (index < 0 || size_t(index) >= s_catalog.entries.size())
        return nullptr;
    return &s_catalog.entries[size_t(index)];
}

void story_catalog_free() { s_catalog = {}; }

std::vector<int32_t> story_indexes(int32_t language)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < s_catalog.entries.size(); ++i) {
        if (s_catalog.entries[i].language == language)
            out.push_back(int32_t(i));
    }
    return out;
}

static std::string choice_key(int32_t language)
{
    return language == 0 ? "FileName1" : "FileName2";
}

void story_choice_read()
{
    const std::string ini = path_in_program_folder(kSettingsFileName);
    for (int32_t language : { 0, 1 }) {
        std::vector<int32_t> stories = story_indexes(language);
        // A language without stories has nothing to type, never another language's first one.
        int32_t chosen = stories.empty() ? kNoStory : stories.front();
        char name[261] = {};
        plat::get_private_profile_string(
            kStorySection, choice_key(language).c_str(), "", name, sizeof name, ini.c_str());
        for (int32_t index : stories) {
            // An empty stored name matches nothing and the comparison ignores case, so a missing
            // key keeps the language's first story.
            if (name[0]
                && plat::lstrcmpi(name, s_catalog.entries[size_t(index)].file_name.c_str()) == 0) {
                chosen = index;
                break;
            }
        }
        s_catalog.current[size_t(language)] = chosen;
    }
}

bool story_choice_write()
{
    const std::string ini = path_in_program_folder(kSettingsFileName);
    uint32_t error = 0;
    for (int32_t language : { 0, 1 }) {
        const StoryEntry* entry = story_entry(s_catalog.current[size_t(language)]);
        // Only the first failure's error is kept, and it is set as the last error so callers can
        // read it after false; a language with no choice writes nothing.
        if (entry
            && !plat::write_private_profile_string(
                kStorySection, choice_key(language).c_str(), entry->file_name.c_str(), ini.c_str())
            && error == 0)
            error = plat::get_last_error();
    }
    plat::set_last_error(error);
    return error == 0;
}

int32_t story_current(int32_t language)
{
    return language == 0 || language == 1 ? s_catalog.current[size_t(language)] : kNoStory;
}

void story_set_current(int32_t language, int32_t index)
{
    const StoryEntry* entry = story_entry(index);
    // An index is taken only for an entry of that same language; anything else leaves the choice
    // as it was.
    if ((language == 0 || language == 1) && entry && entry->language == language)
        s_catalog.current[size_t(language)] = index;
}

int32_t chooser_page_count(std::span<const int32_t> stories)
{
    // Pages round up and never fall below one, so an empty list still gives one empty page.
    return std::max<int32_t>(1, int32_t((stories.size() + kChooserCells - 1) / kChooserCells));
}

int32_t chooser_cell_story(std::span<const int32_t> stories, int32_t page, int32_t cell)
{
    if (page < 0 || cell < 0 || cell >= kChooserCells)
        return kNoStory;
    const size_t at = size_t(page) * kChooserCells + size_t(cell);
    // A cell past the list's end, on the last page or any later one, gives kNoStory.
    return at < stories.size() ? stories[at] : kNoStory;
}

std::string story_picture_name(char kind, const std::string& file_name)
{
    // Kind 'P' and "DOG.TXT" give "P_DOG.bmp"; a name without a dot is kept whole, since rfind
    // yields npos.
    std::string base = file_name.substr(0, file_name.rfind('.'));
    return std::string(1, kind) + "_" + base + ".bmp";
}
