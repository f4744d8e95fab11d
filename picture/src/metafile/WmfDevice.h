// libwmf's gd device with our checks in front of it: a memory budget for what libwmf
// allocates, and checks before each drawing that would cost gd unbounded work on a damaged
// file. libwmf's headers define U8, U16, ... and clash with Qt's: no Qt header goes with them.
#pragma once

#include "PictureCodecs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/font.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>

namespace regionlab::detail::wmf {

// Everything libwmf allocates through its memory manager (chiefly the bitmaps it decodes) is
// counted against this budget: a run-length-encoded bitmap of a few bytes can ask for gigabytes.
// Sizes are the allocator's own, so memory libwmf detaches and frees by itself cannot upset
// the count, only leave it high.
constexpr std::size_t MaxLibwmfBytes = std::size_t(512) * 1024 * 1024;

struct Budget {
    std::size_t live = 0;
};
void* BudgetRealloc(void* context, void* mem, std::size_t size);
void* BudgetMalloc(void* context, std::size_t size);
void BudgetFree(void* context, void* mem);

// What our checks keep for a play: the gd device's own entry points, which they stand in
// front of, and the work its pens have cost so far.
struct Session {
    wmfFunctionReference gd;
    double nibWrites;
    double glyphPixels;
};
Session& SessionOf(wmfAPI* api);

// Device pixels per unit of the player's coordinates, as gd maps them.
double ScaleX(wmfAPI* api);
double ScaleY(wmfAPI* api);

// libwmf's function for its gd device, with the checks (wmfAPI_Options::function).
void CheckedGdFunction(wmfAPI* api);

// Draws text that gd would draw wrong (WmfText.cpp); false when it is left to gd.
bool DrawDecodedText(wmfAPI* api, wmfDrawText_t* text);

} // namespace regionlab::detail::wmf
