# Runs the replay tool and checks that its output holds each line of an
# expect file, in that order ('#' lines and empty ones are left out), and
# that it exits with 0. On a miss it shows the line and the whole output.
#
#   cmake -DTOOL=rc-replay -DARGS="a|b|c" -DEXPECT=file -P check-output.cmake
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${TOOL} ${args} OUTPUT_VARIABLE out
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rc-replay exited with ${status}:\n${out}")
endif()
file(READ "${EXPECT}" expected)
# A list splits at ';', which the lines hold: keep them apart meanwhile.
string(REPLACE ";" "<semicolon>" expected "${expected}")
string(REPLACE "\n" ";" expected "${expected}")
set(rest "${out}")
foreach(line IN LISTS expected)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(FIND "${rest}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing, or out of order:\n${line}\n--- output:\n${out}")
  endif()
  string(LENGTH "${line}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()
