# Included by the library checks: the symbols a static library leaves to be resolved by
# the link, as `nm --undefined-only --format=posix` prints them (one a line, the name
# first), with C++ names demangled when DEMANGLE is given. A failing nm is a fault:
# its message is sent and `faults` in the caller's scope counts it.
function(nm_undefined library out)
  set(flags --undefined-only --format=posix)
  if(ARGN STREQUAL "DEMANGLE")
    list(APPEND flags --demangle)
  endif()
  execute_process(COMMAND ${NM} ${flags} "${library}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${NM} failed on ${library}")
    math(EXPR n "${faults} + 1")
    set(faults ${n} PARENT_SCOPE)
    set(symbols "")
  endif()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()
