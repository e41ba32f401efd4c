# make_icon on malformed drawings: it fails, names the drawing's line and what
# is wrong there, and leaves the output file as it was.
#   cmake -DMAKE_ICON=<converter> -DWORK_DIR=<scratch directory> -P make_icon_test.cmake
foreach(required MAKE_ICON WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Three key lines (lines 1 to 3), then rows: a drawing that is right unless a
# case changes it.
set(keys "key . transparent\nkey a 0\nkey b 255\n")
string(REPEAT "ab" 16 row)
string(REPEAT "${row}\n" 31 rows_31)
string(REPEAT "${row}\n" 4 rows_4)
string(REPEAT "${row}\n" 27 rows_27)
string(REPEAT "${row}\n" 9 rows_9)
string(REPEAT "${row}\n" 22 rows_22)
string(REPEAT "." 30 dots_30)
string(REPEAT "." 27 dots_27)

# 257 grey keys, one character each (two bytes of UTF-8), after the
# transparent one: the 257th is on line 258.
set(many_keys "key . transparent\n")
foreach(i RANGE 256)
  math(EXPR lead "196 + ${i} / 64")
  math(EXPR trail "128 + ${i} % 64")
  string(ASCII ${lead} ${trail} character)
  string(APPEND many_keys "key ${character} 128\n")
endforeach()

# name, drawing, the line the message names, what it says there (a regular
# expression)
set(cases
  "short row" "${keys}${rows_4}${dots_30}b\n${rows_27}"
      8 "the row has 31 characters \\(every row has 32\\)"
  "long row" "${keys}${rows_4}${row}a\n${rows_27}"
      8 "the row has 33 characters \\(every row has 32\\)"
  "unknown key" "${keys}${rows_9}abab?${dots_27}\n${rows_22}"
      13 "column 5 holds '\\?', which no key line gives"
  "31 rows" "${keys}${rows_31}"
      34 "the drawing ends after 31 rows \\(it needs 32\\)"
  "33 rows" "${keys}${rows_31}${row}\n${row}\n"
      36 "row 33 is one too many \\(the drawing has 32 rows\\)"
  "257 levels" "${many_keys}${rows_31}${row}\n"
      258 "grey level number 257 \\(the palette holds 256\\)"
  "level past white" "${keys}key c 256\n${rows_31}${row}\n"
      4 "the grey level of 'c' is \"256\": a level is a number from 0"
  "key given twice" "${keys}key a 9\n${rows_31}${row}\n"
      4 "the key 'a' is already given on line 2"
)

set(failures 0)
set(index 0)
list(LENGTH cases length)
while(index LESS length)
  list(SUBLIST cases ${index} 4 case)
  list(GET case 0 name)
  list(GET case 1 drawing)
  list(GET case 2 line)
  list(GET case 3 expected)
  math(EXPR index "${index} + 4")

  string(MAKE_C_IDENTIFIER "${name}" file_name)
  set(drawing_file ${WORK_DIR}/${file_name}.txt)
  set(icon_file ${WORK_DIR}/${file_name}.ico)
  file(WRITE ${drawing_file} "${drawing}")
  file(WRITE ${icon_file} "an earlier icon")
  execute_process(COMMAND ${MAKE_ICON} ${drawing_file} ${icon_file}
                  RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  file(READ ${icon_file} icon_after)
  string(STRIP "${message}" message)

  if(result EQUAL 0)
    message(SEND_ERROR "${name}: make_icon succeeds; expected it to fail at line ${line} with: ${expected}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT message MATCHES "^[^\n]*${file_name}\\.txt:${line}: [^\n]*${expected}")
    message(SEND_ERROR "${name}: make_icon says\n  ${message}\nexpected\n  ${file_name}.txt:${line}: ...${expected}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT icon_after STREQUAL "an earlier icon")
    message(SEND_ERROR "${name}: make_icon fails but rewrites ${icon_file}; expected it left as it was")
    math(EXPR failures "${failures} + 1")
  endif()
endwhile()

math(EXPR count "${length} / 4")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} malformed drawings are not reported as expected")
endif()
