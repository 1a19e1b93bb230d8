# Configures the fixture tree with each case's links and checks that the layer check passes the links
# down the layers and fails, naming the link, on a link up them.
# Each case: name | links | "pass", or the text the failed configure must print.
set(cases
  "no links|-|pass"
  "links down and within a layer|browser:PUBLIC:picture,picture:PRIVATE:files,app:PRIVATE:browser,app:INTERFACE:files|pass"
  "private link up one layer|picture:PRIVATE:browser|picture (picture, LVClasses/picture) links browser (sharing, LVClasses/sharing/browser)"
  "interface link from the lowest to the highest|files:INTERFACE:app|files (platform, platform/files) links app (play, LVClasses/play/app)"
  "public link up, among links down|browser:PUBLIC:picture,browser:PUBLIC:app|browser (sharing, LVClasses/sharing/browser) links app (play, LVClasses/play/app)"
  "a folder in no layer|unlayered|LVClasses/unlayered is in no layer")

set(failures 0)
set(index 0)
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 links)
  list(GET case 2 expected)
  set(args "")
  if(links STREQUAL "unlayered")
    list(APPEND args -DFIXTURE_UNLAYERED=ON)
  elseif(NOT links STREQUAL "-")
    string(REPLACE "," "\\;" links "${links}")
    list(APPEND args "-DFIXTURE_LINKS=${links}")
  endif()
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE ${WORK}/${index})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK}/${index} -DLV_LAYERS_FILE=${LV_LAYERS_FILE} ${args}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the configure failed:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected a failed configure saying \"${expected}\", got (${result}):\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
