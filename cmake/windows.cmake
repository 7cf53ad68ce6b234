# What the Windows programs carry beyond their sources: the console's icon and the version in
# each program's properties, and, for the command-line programs, the console's UTF-8 code page.

# The icon from the console's picture, at the sizes Explorer and the task bar show.
find_program(MK64D_CONVERT convert REQUIRED)
set(mk64d_icon ${PROJECT_BINARY_DIR}/windows/mk64d-console.ico)
add_custom_command(OUTPUT ${mk64d_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/windows
    COMMAND ${MK64D_CONVERT} ${PROJECT_SOURCE_DIR}/share/icons/mk64d-console.png
            -define icon:auto-resize=256,48,32,16 ${mk64d_icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/share/icons/mk64d-console.png
    COMMENT "Drawing the Windows icon"
    VERBATIM)
add_custom_target(mk64d_windows_icon DEPENDS ${mk64d_icon})

function(mk64d_windows_program program description)
    if(NOT TARGET ${program})
        return()
    endif()
    set(MK64D_PROGRAM ${program})
    set(MK64D_DESCRIPTION ${description})
    set(MK64D_ICON ${mk64d_icon})
    set(rc ${PROJECT_BINARY_DIR}/windows/${program}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${mk64d_icon})
    target_sources(${program} PRIVATE ${rc})
    add_dependencies(${program} mk64d_windows_icon)
    get_target_property(windowed ${program} WIN32_EXECUTABLE)
    if(NOT windowed)
        target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/src/client/consoleutf8_windows.cpp)
    endif()
endfunction()

mk64d_windows_program(mk64d-console "MK64-D console")
mk64d_windows_program(mk64d "MK64-D command line")
mk64d_windows_program(mk64d-trend "MK64-D trend")
mk64d_windows_program(mk64d-serve "MK64-D service")
