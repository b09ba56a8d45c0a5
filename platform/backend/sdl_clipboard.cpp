/*
 * Gives the layer the desktop's clipboard through SDL: UTF-8 text is set and read through one
 * static ClipboardHost.
 */
#include "platform/backend/sdl_clipboard.h"

#include <SDL.h>
#include <string>

namespace plat {

static bool set_text(std::string_view utf8)
{
    return SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
}

static bool get_text(std::string& utf8)
{
    // No text, or a failed read, answers false and leaves utf8 as it was.
    if (!SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    utf8 = text;
    SDL_free(text);
    return true;
}

static const ClipboardHost kSdlClipboard { set_text, get_text };

const ClipboardHost* sdl_clipboard_host() { return &kSdlClipboard; }

} // namespace plat
