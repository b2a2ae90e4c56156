// The texts through which the page learns the program's state: the area and
// product collection documents. The attribute names are the page
// contract's (page_contract.h).
#pragma once

#include <string>
#include <vector>

#include "bridge/page_contract.h"  // the attribute names (kEulaAttr, ...)
#include "catalogue/catalogue_model.h"

namespace bright_setup {

// A JSON array with one object per area record, in order:
// {"id": area name, "state": number, "protectAnother": 1 or 0}. Pass the
// model's AreaSnapshot(), which carries the Device mark.
std::string AreaCollectionDocument(const std::vector<AreaState>& areas);

// A JSON array with one object per product record, in order:
// {"id": product id, "state": number, "areas": [area names]}.
std::string ProductCollectionDocument(const std::vector<ProductState>& products);

}  // namespace bright_setup
