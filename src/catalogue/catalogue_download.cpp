#include "catalogue/catalogue_download.h"

#include <new>

#include "catalogue/catalogue_text.h"
#include "net/internet.h"
#include "support/config.h"

namespace bright_setup {

bool DownloadCatalogueBytes(QuickKit::WindowHandle owner, QuickKit::IReconnectPrompt& prompt,
                            std::string& bytes,
                            const std::shared_ptr<QuickKit::CancelFlag>& cancel) {
  bytes.clear();
  const std::string url = QuickKit::CatalogueUrl();
  if (url.empty()) return false;
  // Dialogs allowed, no default parent: the prompt's owner is the window.
  QuickKit::InternetSession session(true, nullptr);
  if (cancel != nullptr) session.SetCancel(cancel);
  QuickKit::InternetStream stream;
  if (FAILED(QuickKit::OpenWithReconnectPrompt(url, owner, &session, &stream, prompt))) {
    return false;
  }
  QuickKit::StringAsSeqStreamA sink(&bytes);
  // A catalogue is a few kilobytes: a body beyond the limit is no catalogue,
  // and is not held in memory.
  const HRESULT hr = QuickKit::CopyStream(&stream, nullptr, &sink, QuickKit::kUnknownTotal,
                                          QuickKit::kSmallDownloadLimit);
  stream.Close();
  session.Close();
  if (FAILED(hr)) {
    bytes.clear();  // part of a file is not a catalogue
    return false;
  }
  return true;
}

bool DownloadCatalogue(QuickKit::WindowHandle owner, QuickKit::IReconnectPrompt& prompt,
                       VerInfo& catalogue, const std::shared_ptr<QuickKit::CancelFlag>& cancel) {
  std::string bytes;
  if (!DownloadCatalogueBytes(owner, prompt, bytes, cancel)) return false;
  return LoadCatalogueText(bytes, catalogue);
}

std::shared_ptr<const VerInfo> ParseCatalogue(std::string_view bytes) {
  try {
    auto catalogue = std::make_shared<VerInfo>();
    if (!LoadCatalogueText(bytes, *catalogue)) return nullptr;
    return catalogue;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<const VerInfo> DownloadSharedCatalogue(
    QuickKit::WindowHandle owner, QuickKit::IReconnectPrompt& prompt,
    const std::shared_ptr<QuickKit::CancelFlag>& cancel) {
  std::string bytes;
  if (!DownloadCatalogueBytes(owner, prompt, bytes, cancel)) return nullptr;
  return ParseCatalogue(bytes);
}

}  // namespace bright_setup
