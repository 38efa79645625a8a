# Checks that a library exports exactly the expected symbols: by default
# those of libulvgate.so (the loader SDK's functions and the shared
# debugger-output accessor), else those listed one a line in EXPECTED_FILE.
#   cmake -DNM=<nm> -DLIBRARY=<library> [-DEXPECTED_FILE=<list>] -P CheckExports.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(library_name "${LIBRARY}" NAME)
if(DEFINED EXPECTED_FILE)
  file(STRINGS "${EXPECTED_FILE}" expected)
else()
set(expected
  "TarvelSDKGetVersionNumber()"
  "newIUlv(char const*)"
  "newIUlvMaxVox(char const*, long, bool)"
  "newIUlvWithChannelsMapping(char const*, char const*)"
  "newIUlvWithChannelsMappingMaxVox(char const*, char const*, long, bool)"
  "deleteIUlv(IUlv*)"
  "ulvComposeChannelMappingsString(char*, int, int*, char const* const*, int)"
  "ulvDecomposeChannelMappingsString(int*, char*, int, char const*, int)"
  "ulvGenerateDefaultChannelMappings(char*, int, char const*)"
  "ulvGet3rdPartyChannelName(char*, int, int*, char const*, int)"
  "createDefaultThreadManager()"
  "destroyDefaultThreadManager(KUtils::ThreadManager*)"
  "initalizeUlvoLoader(char const*, char const*, int)"
  "initalizeUlvoLoader(char const*, char const*, int, KUtils::ThreadManager*)"
  "finalizeUlvoLoader()"
  "platform::debugSinkInstance()"
)
endif()

execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

# Each line: address, type, name (the name may hold blanks).
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${found})
set(extra ${found})
list(REMOVE_ITEM extra ${expected})

if(missing OR extra)
  string(REPLACE ";" "\n  " missing_text "${missing}")
  string(REPLACE ";" "\n  " extra_text "${extra}")
  message(FATAL_ERROR "${library_name} exports differ.\nmissing:\n  ${missing_text}\n"
                      "not expected:\n  ${extra_text}")
endif()
list(LENGTH found count)
message(STATUS "${library_name} exports the ${count} expected symbols")
