# Runs the layer check over the small tree beside this file, whose crossings are known, and fails
# unless it reports exactly them (file and line) and fails itself.
# Run: cmake -DCHECK=<layercheck.cmake> -P expect_crossings.cmake
set(expected
  "src/app/Main.cpp:2"
  "src/calendar/dav/caldavstore.cpp:2"
  "src/calendar/dav/caldavstore.cpp:4"
  "src/dayview/TTermin.cpp:5"
  "src/groupware/RVCDO.cpp:2"
  "src/i18n/RVLanguage.cpp:2"
  "src/platform/core/datetime.cpp:2"
  "src/platform/core/datetime.cpp:4"
  "src/settings/OlvaRegistry.cpp:2"
  "tools/rostiva-demo/main.cpp:3")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR} -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with crossings:\n${err}")
endif()
string(REGEX MATCHALL "(src|tools)/[^:\n]+:[0-9]+" found "${err}")
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_text "${found}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "reported:\n  ${found_text}\nexpected:\n  ${expected_text}\nfull output:\n${err}")
endif()
message("the check reports every known crossing and nothing else")
