# Writes OUTPUT as the INPUTS one after another, every line ending in CR LF.
# Run as a script: cmake -DOUTPUT=... -DINPUTS=a;b -P join_crlf.cmake
set(joined "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} text)
  string(APPEND joined "${text}")
endforeach()
string(REPLACE "\r\n" "\n" joined "${joined}")
string(REPLACE "\n" "\r\n" joined "${joined}")
file(WRITE ${OUTPUT} "${joined}")
