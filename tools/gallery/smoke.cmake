# Smoke tests of the gallery, one MODE per test:
#   sheet        the default sheet plus two base colours, written as gallery.png
#                into an empty working folder: a valid PNG of SHEET_W x SHEET_H,
#                and no other file
#   single       single controls at a scale: PNGs of the scaled control size,
#                options given as --name VALUE, --name=VALUE and abbreviated
#   bad_options  each bad command line: exit status 2, no file written; --help
#                and --version
#   too_large    a picture beyond the host's surface limit: exit status 1, a
#                message with the size asked for and the limit, no file
#   no_plugin    a plug-in path that does not exist: exit status 1, no file
#   no_factory   a loadable library without the factory: exit status 1, no file

function(run_gallery dir expect_rc)
  execute_process(COMMAND ${GALLERY} ${ARGN}
    WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "gallery ${ARGN}: exit status ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(gallery_out "${out}" PARENT_SCOPE)
  set(gallery_err "${err}" PARENT_SCOPE)
endfunction()

function(check_png file w h)
  execute_process(COMMAND ${CHECK} ${file} ${w} ${h} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${file}: ${err}")
  endif()
endfunction()

# A table row "ARGUMENTS|MESSAGE": the gallery's arguments as a list, and
# the message it must give.
function(split_case case args_var expected_var)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} line)
  separate_arguments(args UNIX_COMMAND "${line}")
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 expected)
  set(${args_var} "${args}" PARENT_SCOPE)
  set(${expected_var} "${expected}" PARENT_SCOPE)
endfunction()

function(expect_empty dir)
  file(GLOB left "${dir}/*")
  if(left)
    message(FATAL_ERROR "unexpected files written: ${left}")
  endif()
endfunction()

set(dir ${OUT}/${MODE})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})

if(MODE STREQUAL "sheet")
  run_gallery(${dir} 0 --base 0xA8C8E8 --base "#6E7F91")
  check_png(${dir}/gallery.png ${SHEET_W} ${SHEET_H})
  if(NOT gallery_out MATCHES "wrote ${dir}/gallery.png \\(${SHEET_W} x ${SHEET_H} pixels\\)")
    message(FATAL_ERROR "the gallery does not say where it wrote: ${gallery_out}")
  endif()
  file(GLOB left RELATIVE ${dir} "${dir}/*")
  if(NOT left STREQUAL "gallery.png")
    message(FATAL_ERROR "files written: ${left}")
  endif()
elseif(MODE STREQUAL "single")
  run_gallery(${dir} 0 --kind button --size 75x23 --state default,focus --scale 3 -o button.png)
  check_png(${dir}/button.png 225 69)
  run_gallery(${dir} 0 --kind combo --size 16x22 --text Item --scale 2 --output combo.png)
  check_png(${dir}/combo.png 32 44)
  run_gallery(${dir} 0 --kind header --state down --base 0x6E7F91 -o header.png)
  check_png(${dir}/header.png 80 20)
  run_gallery(${dir} 0 --kind=button --size=40x30 --state=pressed --sc=2 --output=eq.png)
  check_png(${dir}/eq.png 80 60)
  run_gallery(${dir} 0 -ocluster.png --kind combo)
  check_png(${dir}/cluster.png 100 22)
elseif(MODE STREQUAL "bad_options")
  # Each row: the arguments (as on a shell line) | the message after "gallery: ".
  set(cases
    "--bogus|unknown option '--bogus'"
    "-x|unknown option '-x'"
    "gallery.png|unknown option 'gallery.png'"
    "--help=yes|unknown option '--help=yes'"
    "--s 2|ambiguous option '--s' (--scale, --size or --state)"
    "--scale 0|bad scale '0' (expected 1..16)"
    "--scale=17|bad scale '17' (expected 1..16)"
    "--scale two|bad scale 'two' (expected 1..16)"
    "--scale|option --scale needs a number"
    "--base 0x1000000|bad colour '0x1000000' (expected 0xRRGGBB or #RRGGBB)"
    "--base=D8D8D8|bad colour 'D8D8D8' (expected 0xRRGGBB or #RRGGBB)"
    "--base|option --base needs a colour"
    "--kind slider|bad kind 'slider' (expected button, combo or header)"
    "--kind button --size 75|bad size '75' (expected WxH, each 1..20000)"
    "--kind button --size=0x23|bad size '0x23' (expected WxH, each 1..20000)"
    "--kind button --state shiny|bad state 'shiny' (expected pressed, down, default, disabled, focus or normal)"
    "--text OK|--size, --state and --text describe a single control and need --kind"
    "--kind combo --base 0x101010 --base 0x202020|a single control takes at most one --base"
    "-o|option -o needs a file name"
    "--output=|option --output needs a file name"
    "--out|option --output needs a file name"
    "--plugin=|option --plugin needs a path")
  foreach(case IN LISTS cases)
    split_case("${case}" args expected)
    run_gallery(${dir} 2 ${args})
    if(NOT gallery_err STREQUAL "gallery: ${expected}\nTry 'gallery --help'.\n")
      message(FATAL_ERROR "gallery ${args}: says '${gallery_err}', expected 'gallery: ${expected}'")
    endif()
  endforeach()
  run_gallery(${dir} 0 --help)
  if(NOT gallery_out MATCHES "usage: gallery")
    message(FATAL_ERROR "--help prints no usage")
  endif()
  run_gallery(${dir} 0 --version)
  if(NOT gallery_out STREQUAL "gallery ${VERSION}\n")
    message(FATAL_ERROR "--version prints '${gallery_out}', expected 'gallery ${VERSION}'")
  endif()
  expect_empty(${dir})
elseif(MODE STREQUAL "too_large")
  # The host makes off-screen surfaces of at most 2^26 pixels. Rows as above.
  set(cases
    "--kind button --size 20000x20000|a 20000 x 20000 picture is too large: 400000000 pixels, the host's limit is 67108864"
    "--kind header --size 8000x8000 --scale 2|a 16000 x 16000 picture (a 8000 x 8000 control at scale 2) is too large: 256000000 pixels, the host's limit is 67108864")
  foreach(case IN LISTS cases)
    split_case("${case}" args expected)
    run_gallery(${dir} 1 ${args} -o big.png)
    if(NOT gallery_err STREQUAL "gallery: ${expected}\n")
      message(FATAL_ERROR "gallery ${args}: says '${gallery_err}', expected 'gallery: ${expected}'")
    endif()
  endforeach()
  # A sheet of 60 columns (59 more base colours) at scale 16, 1224 pixels each.
  set(args --scale 16)
  foreach(i RANGE 1 59)
    list(APPEND args --base 0x0000${i})
  endforeach()
  run_gallery(${dir} 1 ${args} -o big.png)
  set(expected "a 73440 x 919 picture (60 columns at scale 16) is too large: 67491360 pixels, the host's limit is 67108864")
  if(NOT gallery_err STREQUAL "gallery: ${expected}\n")
    message(FATAL_ERROR "a sheet of 60 columns: says '${gallery_err}', expected 'gallery: ${expected}'")
  endif()
  expect_empty(${dir})
elseif(MODE STREQUAL "no_plugin")
  run_gallery(${dir} 1 --plugin ${dir}/missing.so -o out.png)
  if(NOT gallery_err MATCHES "cannot load the plug-in")
    message(FATAL_ERROR "no clear message: ${gallery_err}")
  endif()
  expect_empty(${dir})
elseif(MODE STREQUAL "no_factory")
  run_gallery(${dir} 1 --plugin ${NOT_A_PLUGIN} -o out.png)
  if(NOT gallery_err MATCHES "has no CreateSkinEngine")
    message(FATAL_ERROR "no clear message: ${gallery_err}")
  endif()
  expect_empty(${dir})
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
