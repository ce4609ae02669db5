# The sprite set, by the resource names the program loads them by: for each direction d, the
# walking frames d_1..d_6 and the idle frames Ld_1..Ld_5, each in resources/sprites/<name>.png.
# Every user of the set takes it from here: the Windows resource script, the Linux program's
# Qt resources, the unit tests and artgen (through sprite_names.h).
set(ZINTARA_SPRITE_DIR "${PROJECT_SOURCE_DIR}/resources/sprites")
set(ZINTARA_SPRITES
  1_1 1_2 1_3 1_4 1_5 1_6 L1_1 L1_2 L1_3 L1_4 L1_5
  2_1 2_2 2_3 2_4 2_5 2_6 L2_1 L2_2 L2_3 L2_4 L2_5
  3_1 3_2 3_3 3_4 3_5 3_6 L3_1 L3_2 L3_3 L3_4 L3_5
  4_1 4_2 4_3 4_4 4_5 4_6 L4_1 L4_2 L4_3 L4_4 L4_5
  5_1 5_2 5_3 5_4 5_5 5_6 L5_1 L5_2 L5_3 L5_4 L5_5
  6_1 6_2 6_3 6_4 6_5 6_6 L6_1 L6_2 L6_3 L6_4 L6_5
  7_1 7_2 7_3 7_4 7_5 7_6 L7_1 L7_2 L7_3 L7_4 L7_5
  8_1 8_2 8_3 8_4 8_5 8_6 L8_1 L8_2 L8_3 L8_4 L8_5
)

# The sprites' files, for a build that embeds them: one that is missing stops the
# configuration rather than leaving a program that fails when a fly first needs it.
function(zin_sprite_files out_var)
  set(files "")
  set(missing "")
  foreach(name IN LISTS ZINTARA_SPRITES)
    set(file "${ZINTARA_SPRITE_DIR}/${name}.png")
    if(NOT EXISTS "${file}")
      list(APPEND missing "${name}.png")
    endif()
    list(APPEND files "${file}")
  endforeach()
  if(missing)
    list(JOIN missing " " missing_text)
    message(FATAL_ERROR "Sprites missing from ${ZINTARA_SPRITE_DIR}: ${missing_text} "
      "(tools/artgen draws them)")
  endif()
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# The same list for C++: `sprite_names.h` declares zin::kSpriteNames in the order above.
set(zin_sprite_header_dir "${PROJECT_BINARY_DIR}/generated")
list(JOIN ZINTARA_SPRITES "\", \"" zin_sprite_names_text)
file(CONFIGURE OUTPUT "${zin_sprite_header_dir}/sprite_names.h" CONTENT
"// Made by cmake/sprites.cmake from its list of sprites; edit the list there.
#pragma once

namespace zin {

inline constexpr const char* kSpriteNames[] = {\"${zin_sprite_names_text}\"};

}  // namespace zin
" @ONLY)

function(zin_use_sprite_names target)
  target_include_directories(${target} PRIVATE "${zin_sprite_header_dir}")
endfunction()
