# What a Linux install does beyond copying files, and what the uninstall undoes: the desktop
# database through which file managers offer applications under "Open With", and the PDF viewer
# kept as the default once Tarvelo is among the applications that open PDF files.
# Runs inside `cmake --install` (cmake_install.cmake) and inside the uninstall script.

set(tarvelo_desktop_id org.tarvelo.Tarvelo.desktop)
# The first line of the one file that the install writes rather than copies; the uninstall and a
# later install know it as Tarvelo's by this line.
set(tarvelo_choice_mark "# Written by Tarvelo's install, and removed by its uninstall.")

# The application that a double click on a PDF file starts, as xdg-mime picks it in this
# environment; empty when xdg-mime is missing or nothing opens PDF files.
function(tarvelo_pdf_default result)
    find_program(xdg_mime xdg-mime)
    set(answer "")
    if(xdg_mime)
        execute_process(COMMAND ${xdg_mime} query default application/pdf
            OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    set(${result} "${answer}" PARENT_SCOPE)
endfunction()

# GIO and xdg-mime learn which file types a folder's desktop entries open from its mimeinfo.cache.
function(tarvelo_refresh_desktop_database applications_folder)
    find_program(update_desktop_database update-desktop-database)
    if(update_desktop_database AND IS_DIRECTORY "${applications_folder}")
        execute_process(COMMAND ${update_desktop_database} "${applications_folder}")
    endif()
endfunction()

function(tarvelo_is_choice_file path result)
    set(ours FALSE)
    if(EXISTS "${path}")
        file(STRINGS "${path}" first_line LIMIT_COUNT 1)
        if(first_line STREQUAL tarvelo_choice_mark)
            set(ours TRUE)
        endif()
    endif()
    set(${result} ${ours} PARENT_SCOPE)
endfunction()

# The applications folder of the user's own data home (~/.local/share/applications by default).
function(tarvelo_user_applications_folder result)
    if(NOT "$ENV{XDG_DATA_HOME}" STREQUAL "")
        set(data_home "$ENV{XDG_DATA_HOME}")
    else()
        set(data_home "$ENV{HOME}/.local/share")
    endif()
    file(REAL_PATH "${data_home}/applications" folder)
    set(${result} "${folder}" PARENT_SCOPE)
endfunction()

# Where nobody chose a PDF application, the desktop gives PDF files to the first application
# that declares them, and the user's own folder (~/.local) is searched before the system's: the
# fresh entry would take the double click from the viewer. When it has, the viewer that had it
# is written down as the default, in the user's own folder only: a system-wide install would
# decide for every user, and from root's environment rather than theirs. Desktops that name
# their own default (GNOME, KDE) keep it, and so does a choice the user made.
function(tarvelo_keep_pdf_viewer applications_folder viewer_before)
    set(choice_file "${applications_folder}/mimeapps.list")
    tarvelo_is_choice_file("${choice_file}" already_written)
    if(already_written)
        set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${choice_file}" PARENT_SCOPE)
        return()
    endif()
    tarvelo_pdf_default(viewer_now)
    if(NOT viewer_now STREQUAL tarvelo_desktop_id OR viewer_before STREQUAL tarvelo_desktop_id)
        return()
    endif()
    # The name comes from another program's answer and goes into a file: a desktop id or nothing.
    if(NOT viewer_before MATCHES "^[A-Za-z0-9_.-]+\\.desktop$")
        return()
    endif()
    tarvelo_user_applications_folder(user_folder)
    file(REAL_PATH "${applications_folder}" folder)
    if(NOT folder STREQUAL user_folder OR EXISTS "${choice_file}")
        message(NOTICE "PDF files now open in Tarvelo for whoever chose no PDF application. "
            "To keep ${viewer_before}: xdg-mime default ${viewer_before} application/pdf")
        return()
    endif()
    file(WRITE "${choice_file}" "${tarvelo_choice_mark}\n"
        "# Tarvelo is offered under Open With; ${viewer_before} stays the default for PDF files.\n"
        "[Default Applications]\n"
        "application/pdf=${viewer_before};\n")
    message(STATUS "Kept ${viewer_before} as the default for PDF files: ${choice_file}")
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${choice_file}" PARENT_SCOPE)
endfunction()

# Called by the install once the desktop entry is in place.
function(tarvelo_register_desktop_entry applications_folder)
    # A staged install (DESTDIR) builds a package, whose own triggers refresh the database.
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        return()
    endif()
    # Asked while the entry is in place but not yet in the database: a choice of Tarvelo that the
    # user made before shows, and the default that the database alone would give is still the viewer.
    tarvelo_pdf_default(viewer_before)
    tarvelo_refresh_desktop_database("${applications_folder}")
    tarvelo_keep_pdf_viewer("${applications_folder}" "${viewer_before}")
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} PARENT_SCOPE)
endfunction()

# Called by the uninstall once the desktop entry is gone. A cache that lists no file type says
# nothing that its absence does not, and is removed with the entries it listed.
function(tarvelo_unregister_desktop_entry applications_folder)
    tarvelo_refresh_desktop_database("${applications_folder}")
    set(cache "${applications_folder}/mimeinfo.cache")
    if(EXISTS "${cache}")
        file(STRINGS "${cache}" cache_lines)
        if(cache_lines STREQUAL "[MIME Cache]")
            file(REMOVE "${cache}")
        endif()
    endif()
endfunction()
