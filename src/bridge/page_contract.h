// The page numbers and attribute names of the page contract, as constants.
// They come from page_contract.def, the table the page's own contract file
// is generated from, so the program and the page cannot disagree on them.
#pragma once

namespace bright_setup {

// Page numbers: the argument of ClientAPI.GoToPage (kAreasPage, kInstallingPage, ...).
#define PAGE_NUMBER(constant, number, route) inline constexpr int constant = number;
// Attribute names: read with GetAttr or announced with ClientAPI.ChangedAttr
// (kEulaAttr, kQrCodeAttr, kInstallPercentsAttr, ...).
#define PAGE_ATTR(constant, name) inline constexpr const char* constant = name;
#include "bridge/page_contract.def"

// The languages the page has a dictionary for; the first is the one it
// falls back to.
#define PAGE_LANGUAGE(code) code,
inline constexpr const char* kPageLanguages[] = {
#include "bridge/page_contract.def"
};

}  // namespace bright_setup
