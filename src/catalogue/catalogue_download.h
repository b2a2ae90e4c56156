// The download of the product catalogue (verinfo.txt) from the configured
// catalogue URL. UI thread only, during start-up; the page is not serviced
// while it blocks, except through the reconnect prompt.
//
// Each form takes an optional CancelFlag that the controller may cancel
// from another thread (the session ends during start-up): the download then
// returns false within a wait slice, without asking the user to reconnect
// and without closing the owner window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "catalogue/VerInfo/verinfo.h"
#include "net/reconnect_prompt.h"
#include "support/cancel_flag.h"

namespace bright_setup {

// Fetches the catalogue's bytes through OpenWithReconnectPrompt, with a
// session and stream of its own that are closed again before it returns.
// False when no URL is configured (no network access then), when the URL
// did not open (the prompt has had its say), when the transfer failed, or
// when the body is longer than kSmallDownloadLimit.
bool DownloadCatalogueBytes(QuickKit::WindowHandle owner, QuickKit::IReconnectPrompt& prompt,
                            std::string& bytes,
                            const std::shared_ptr<QuickKit::CancelFlag>& cancel = nullptr);

// Downloads the catalogue and loads it into catalogue. True when it loaded
// (an empty file is an empty catalogue); false when nothing was loaded: no
// connection, a transfer error, an HTML page instead of the catalogue, text
// that is not UTF-8, or a grammar error.
bool DownloadCatalogue(QuickKit::WindowHandle owner, QuickKit::IReconnectPrompt& prompt,
                       VerInfo& catalogue,
                       const std::shared_ptr<QuickKit::CancelFlag>& cancel = nullptr);

// The catalogue the bytes of verinfo.txt make (see LoadCatalogueText), or
// null when they make none. Never throws.
std::shared_ptr<const VerInfo> ParseCatalogue(std::string_view bytes);

// The start-up form: one download, parsed once into the one catalogue that
// every reader of this run shares (the product list, the QR-code lookup and
// the links). Null when nothing was loaded, for the reasons of the single
// form; a reader then finds nothing, as in a catalogue that failed to load.
std::shared_ptr<const VerInfo> DownloadSharedCatalogue(
    QuickKit::WindowHandle owner, QuickKit::IReconnectPrompt& prompt,
    const std::shared_ptr<QuickKit::CancelFlag>& cancel = nullptr);

}  // namespace bright_setup
