# Smoke tests of the gallery, one MODE per test:
#   sheet        the default sheet plus two base colours, written as gallery.png
#                into an empty working folder: a valid PNG of SHEET_W x SHEET_H,
#                and no other file
#   single       single controls at a scale: PNGs of the scaled control size
#   bad_options  each bad command line: exit status 2, no file written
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
elseif(MODE STREQUAL "bad_options")
  set(cases
    "--bogus"
    "--scale;0"
    "--scale;17"
    "--scale;two"
    "--base;0x1000000"
    "--base;D8D8D8"
    "--base"
    "--kind;slider"
    "--kind;button;--size;75"
    "--kind;button;--size;0x23"
    "--kind;button;--state;shiny"
    "--text;OK"
    "--kind;combo;--base;0x101010;--base;0x202020"
    "-o")
  foreach(args IN LISTS cases)
    run_gallery(${dir} 2 ${args})
    if(NOT gallery_err MATCHES "^gallery: ")
      message(FATAL_ERROR "gallery ${args}: no clear message: ${gallery_err}")
    endif()
  endforeach()
  run_gallery(${dir} 0 --help)
  if(NOT gallery_out MATCHES "usage: gallery")
    message(FATAL_ERROR "--help prints no usage")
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
