# Included by the source checks: a source file as a CMake list of its lines. The
# characters CMake lists give a meaning are masked first (a "[" in a string would join
# the lines up to the next "]", a ";" split one); source_line_unmask gives a line its
# characters back for a message.
function(source_lines path out)
  file(READ "${path}" text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\\" "<backslash>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(source_line_unmask var)
  set(line "${${var}}")
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(REPLACE "<open>" "[" line "${line}")
  string(REPLACE "<close>" "]" line "${line}")
  string(REPLACE "<backslash>" "\\" line "${line}")
  set(${var} "${line}" PARENT_SCOPE)
endfunction()
