# Writes what is made from the page contract (src/bridge/page_contract.def):
# the type library's IDL and the page's page_contract.js. Run as a script,
# at build time and by scripts/stage-page:
#
#   cmake -DMODE=idl -DSOURCE_DIR=<repository> -DOUTPUT=<js_handler.idl> -P page_contract.cmake
#     the IDL: resources/js_handler.idl.in with the contract's methods;
#   cmake -DMODE=layout -DSOURCE_DIR=<repository> -DOUTPUT=<folder> [-DWITH_DEV=ON] -P ...
#     <folder>/layout as the program carries it (resources/layout/production
#     and external, with production/page_contract.js added); WITH_DEV adds
#     layout/dev, the development files that the page loads only when it is
#     opened from disk without the program.
#
# The table is C++ preprocessor input; this script reads only its entry
# lines, and an entry it cannot read stops the build rather than be left out.
cmake_minimum_required(VERSION 3.25)

foreach(required MODE SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "page_contract.cmake: ${required} is not set")
  endif()
endforeach()

set(contract_file ${SOURCE_DIR}/src/bridge/page_contract.def)
set(name "[A-Za-z_][A-Za-z0-9_]*")
set(type "Int|String")

file(STRINGS ${contract_file} contract_lines)
set(methods "")  # one entry per method: name|dispid|resultType|resultName|pType:pName;...
set(pages "")    # constant|number|route
set(attributes "")  # constant|name
set(languages "")   # code
foreach(line IN LISTS contract_lines)
  if(NOT line MATCHES "^PAGE_")
    continue()
  endif()
  if(line MATCHES "^PAGE_METHOD\\((${name}), ([0-9]+), (PAGE_NO_RESULT|PAGE_RESULT\\((${type}), (${name})\\))((, PAGE_PARAM\\((${type}), (${name})\\))*)\\)$")
    set(method_name ${CMAKE_MATCH_1})
    set(dispid ${CMAKE_MATCH_2})
    set(result_type "${CMAKE_MATCH_4}")
    set(result_name "${CMAKE_MATCH_5}")
    set(rest "${CMAKE_MATCH_6}")
    set(params "")
    string(REGEX MATCHALL "PAGE_PARAM\\((${type}), (${name})\\)" param_list "${rest}")
    foreach(param IN LISTS param_list)
      string(REGEX REPLACE "PAGE_PARAM\\((${type}), (${name})\\)" "\\1:\\2" param "${param}")
      list(APPEND params ${param})
    endforeach()
    string(REPLACE ";" "," params "${params}")
    list(APPEND methods "${method_name}|${dispid}|${result_type}|${result_name}|${params}")
  elseif(line MATCHES "^PAGE_NUMBER\\((${name}), ([0-9]+), \"([A-Za-z0-9_/-]+)\"\\)$")
    list(APPEND pages "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}")
  elseif(line MATCHES "^PAGE_ATTR\\((${name}), \"([A-Za-z0-9_]+)\"\\)$")
    list(APPEND attributes "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
  elseif(line MATCHES "^PAGE_LANGUAGE\\(\"([a-z][a-z][a-z]?)\"\\)$")
    list(APPEND languages "'${CMAKE_MATCH_1}'")
  else()
    message(FATAL_ERROR "${contract_file}: cannot read the entry: ${line}")
  endif()
endforeach()
if(NOT methods OR NOT pages OR NOT attributes OR NOT languages)
  message(FATAL_ERROR "${contract_file}: no methods, page numbers, attributes or languages found")
endif()

# Writes `content` only when it differs, so that an unchanged contract
# rebuilds nothing that depends on the file.
function(write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# Sets method_name, dispid, result_type, result_name and params (a list of
# "type:name") from one entry of `methods`.
macro(split_method method)
  string(REPLACE "|" ";" fields "${method}")
  list(GET fields 0 method_name)
  list(GET fields 1 dispid)
  list(GET fields 2 result_type)
  list(GET fields 3 result_name)
  list(GET fields 4 params)
  string(REPLACE "," ";" params "${params}")
endmacro()

# The parameters `params` written out with `template`, in which
# @param_type@ stands for the type's name in the target language (the
# variable ${types_prefix}<Int|String>) and @param_name@ for the name.
function(format_params out template types_prefix)
  set(formatted "")
  foreach(param IN LISTS params)
    string(REPLACE ":" ";" param "${param}")
    list(GET param 0 param_type)
    list(GET param 1 param_name)
    set(param_type "${${types_prefix}${param_type}}")
    string(CONFIGURE "${template}" entry @ONLY)
    list(APPEND formatted "${entry}")
  endforeach()
  set(${out} "${formatted}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "idl")
  set(idl_types_Int LONG)
  set(idl_types_String BSTR)
  set(PAGE_METHODS_IDL "")
  foreach(method IN LISTS methods)
    split_method("${method}")
    format_params(args "[in] @param_type@ @param_name@" idl_types_)
    if(result_type)
      list(APPEND args "[out, retval] ${idl_types_${result_type}}* ${result_name}")
    endif()
    list(JOIN args ", " args)
    string(APPEND PAGE_METHODS_IDL "    [id(${dispid})] HRESULT ${method_name}(${args});\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" PAGE_METHODS_IDL "${PAGE_METHODS_IDL}")
  file(READ ${SOURCE_DIR}/resources/js_handler.idl.in template)
  string(CONFIGURE "${template}" idl @ONLY)
  write_if_changed(${OUTPUT} "${idl}")
elseif(MODE STREQUAL "layout")
  set(js_types_Int int)
  set(js_types_String string)
  set(method_lines "")
  foreach(method IN LISTS methods)
    split_method("${method}")
    format_params(js_params "{ name: '@param_name@', type: '@param_type@' }" js_types_)
    list(JOIN js_params ", " js_params)
    set(js_result "null")
    if(result_type)
      set(js_result "{ name: '${result_name}', type: '${js_types_${result_type}}' }")
    endif()
    list(APPEND method_lines
      "        { name: '${method_name}', dispid: ${dispid}, params: [${js_params}], result: ${js_result} }")
  endforeach()
  set(page_lines "")
  foreach(page IN LISTS pages)
    string(REPLACE "|" ";" fields "${page}")
    list(GET fields 0 constant)
    list(GET fields 1 number)
    list(GET fields 2 route)
    list(APPEND page_lines "        { name: '${constant}', number: ${number}, route: '${route}' }")
  endforeach()
  set(attribute_lines "")
  foreach(attribute IN LISTS attributes)
    string(REPLACE "|" ";" fields "${attribute}")
    list(GET fields 0 constant)
    list(GET fields 1 attribute_name)
    list(APPEND attribute_lines "        ${constant}: '${attribute_name}'")
  endforeach()
  list(JOIN method_lines ",\n" method_lines)
  list(JOIN page_lines ",\n" page_lines)
  list(JOIN attribute_lines ",\n" attribute_lines)
  list(JOIN languages ", " language_list)
  set(js "// The page contract: the methods the program offers as window.external
// (name, DISPID, parameters, result), the page numbers of ClientAPI.GoToPage
// with their routes, the attribute names, and the languages the page has a
// dictionary for (the first is its fallback). Made at build time from the
// program's table (src/bridge/page_contract.def): change the table, not
// this file.
window.NorvanePageContract = {
    methods: [
${method_lines}
    ],
    pages: [
${page_lines}
    ],
    attributes: {
${attribute_lines}
    },
    languages: [${language_list}]
};
")

  # A fresh copy each time: a file deleted from the sources leaves the
  # layout too.
  set(layout ${OUTPUT}/layout)
  file(REMOVE_RECURSE ${layout})
  file(MAKE_DIRECTORY ${layout})
  set(folders production external)
  if(WITH_DEV)
    list(APPEND folders dev)
  endif()
  foreach(folder IN LISTS folders)
    file(COPY ${SOURCE_DIR}/resources/layout/${folder} DESTINATION ${layout})
  endforeach()
  file(WRITE ${layout}/production/page_contract.js "${js}")
else()
  message(FATAL_ERROR "page_contract.cmake: MODE must be idl or layout, not ${MODE}")
endif()
