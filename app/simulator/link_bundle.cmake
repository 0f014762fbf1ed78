# Links every entry of the folder FROM, except SKIP, into the folder TO (replacing links
# made before), so a second bundle folder shares the first one's frameworks and resources.
file(MAKE_DIRECTORY ${TO})
file(GLOB entries RELATIVE ${FROM} ${FROM}/*)
foreach(entry ${entries})
  if(entry STREQUAL SKIP)
    continue()
  endif()
  file(REMOVE ${TO}/${entry})
  file(CREATE_LINK ${FROM}/${entry} ${TO}/${entry} SYMBOLIC)
endforeach()
