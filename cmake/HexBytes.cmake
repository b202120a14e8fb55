# orvel_hex_bytes(FILE BYTES SIZE): the bytes of FILE as C array items
# ("0x2a," each, 24 to a line) in BYTES and their count in SIZE; for the
# scripts that compile files into the programs.
function(orvel_hex_bytes file bytesVar sizeVar)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  set(${bytesVar} "${bytes}" PARENT_SCOPE)
  set(${sizeVar} ${size} PARENT_SCOPE)
endfunction()
