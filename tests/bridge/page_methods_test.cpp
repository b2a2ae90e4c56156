// The page resolves each name of its method list to the program's method
// when window.external offers it, and silently to a fallback otherwise. Its
// list is the generated page_contract.js plus the names it probes on its
// own; this holds that file to the program's table (names, DISPIDs,
// parameters and results), so a method the program lacks, or one the page
// calls differently, cannot go unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/js_methods.h"
#include "bridge/page_contract.h"

namespace bright_setup {
namespace {

std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The quoted strings of the array literal `var <name> = [...]` in the page script.
std::vector<std::string> ScriptList(const std::string& script, const std::string& name) {
  std::smatch list;
  if (!std::regex_search(script, list, std::regex("var\\s+" + name + "\\s*=\\s*\\[([^\\]]*)\\]")))
    return {};
  std::vector<std::string> names;
  const std::string body = list[1];
  const std::regex quoted(R"re('([^']*)'|"([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), quoted);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  return names;
}

const char* JsTypeName(JsType type) { return type == JsType::kInt ? "int" : "string"; }

// One method of the program's table as page_contract.js writes it.
std::string ContractLine(const JsMethod& method) {
  std::string params;
  for (std::size_t i = 0; i < method.paramCount; ++i) {
    if (i > 0) params += ", ";
    params += "{ name: '" + std::string(method.params[i].name) + "', type: '" +
              JsTypeName(method.params[i].type) + "' }";
  }
  std::string result = "null";
  if (method.result.type != JsType::kNone)
    result = "{ name: '" + std::string(method.result.name) + "', type: '" +
             JsTypeName(method.result.type) + "' }";
  return "{ name: '" + std::string(method.name) + "', dispid: " + std::to_string(method.dispid) +
         ", params: [" + params + "], result: " + result + " }";
}

// The method entries of page_contract.js, in order.
std::vector<std::string> ContractMethodLines(const std::string& contract) {
  std::vector<std::string> lines;
  const std::regex entry(R"(\{ name: '[^']*', dispid: [^\n]*\})");
  for (auto it = std::sregex_iterator(contract.begin(), contract.end(), entry);
       it != std::sregex_iterator(); ++it)
    lines.push_back(it->str());
  return lines;
}

std::vector<std::string> PageMethodNames(const std::string& contract, const std::string& script) {
  std::vector<std::string> names;
  const std::regex name(R"(^\{ name: '([^']*)')");
  for (const std::string& line : ContractMethodLines(contract)) {
    std::smatch m;
    if (std::regex_search(line, m, name)) names.push_back(m[1]);
  }
  for (const std::string& probe : ScriptList(script, "PROBED_METHOD_NAMES")) names.push_back(probe);
  return names;
}

TEST(PageMethods, ThePageListsExactlyTheProgramsMethodsAndItsFourProbes) {
  // Methods the page asks for but the program has never offered: the page
  // answers them itself.
  const std::set<std::string> probes = {"SetLanguage", "GetLanguageCollection",
                                        "GetIsProductSelected", "GetIsAreaSelected"};
  const std::vector<std::string> listed =
      PageMethodNames(ReadFile(NORVANE_PAGE_CONTRACT_JS), ReadFile(NORVANE_PAGE_SCRIPT));
  ASSERT_FALSE(listed.empty()) << "no methods in " << NORVANE_PAGE_CONTRACT_JS;

  std::set<std::string> page;
  for (const std::string& name : listed) EXPECT_TRUE(page.insert(name).second) << name << " twice";
  for (const std::string& probe : probes) {
    EXPECT_EQ(page.count(probe), 1u) << probe;
    EXPECT_EQ(FindJsMethod(probe), nullptr) << probe;
    page.erase(probe);
  }
  std::set<std::string> program;
  for (const JsMethod& method : JsMethodTable()) program.insert(std::string(method.name));
  EXPECT_EQ(page, program);
}

// The generated file says of each method what the program's table says:
// same order, DISPIDs, parameter names and types, and result.
TEST(PageMethods, TheContractFileDescribesEachMethodAsTheProgramsTable) {
  const std::vector<std::string> lines = ContractMethodLines(ReadFile(NORVANE_PAGE_CONTRACT_JS));
  std::vector<std::string> expected;
  for (const JsMethod& method : JsMethodTable()) expected.push_back(ContractLine(method));
  EXPECT_EQ(lines, expected);
  // Spot checks against the program's own answers, not the test's formatting.
  const JsMethod* getAttr = FindJsMethodByDispid(1015);
  ASSERT_NE(getAttr, nullptr);
  EXPECT_EQ(getAttr->name, "GetAttr");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "{ name: 'GetAttr', dispid: 1015, params: [{ name: 'attributeName', type: "
                      "'string' }], result: { name: 'output', type: 'string' } }"),
            lines.end());
}

// Every page number and attribute of the table reaches the file as written.
TEST(PageMethods, TheContractFileHoldsEveryPageNumberAndAttribute) {
  const std::string contract = ReadFile(NORVANE_PAGE_CONTRACT_JS);
  struct Entry {
    std::string text;
  };
#define PAGE_NUMBER(constant, number, route) \
  Entry{"{ name: '" #constant "', number: " #number ", route: '" route "' }"},
#define PAGE_ATTR(constant, name) Entry{#constant ": '" name "'"},
  const Entry entries[] = {
#include "bridge/page_contract.def"
  };
  for (const Entry& entry : entries)
    EXPECT_NE(contract.find(entry.text), std::string::npos) << entry.text;
  EXPECT_NE(contract.find("{ name: 'kInstallingPage', number: 3, route: "
                          "'simplePage/install_progress' }"),
            std::string::npos);
  EXPECT_EQ(kInstallingPage, 3);
  EXPECT_STREQ(kInstallOutcomeAttr, "installOutcome");
}

}  // namespace
}  // namespace bright_setup
