# What `cmake --install` puts beside the programs: the desktop entry, the
# icons, the AppStream metainfo and the manual pages. The Debian package
# (debian/) takes them from there; its Depends come from the shared libraries
# the programs link (dh_shlibdeps), never from a hand-kept list.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/man/korva.1 ${PROJECT_SOURCE_DIR}/man/korva-sim.1
              ${PROJECT_SOURCE_DIR}/man/korva-lab.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(KORVA_BUILD_UI)
  set(korva_app_id io.github.korva.Korva)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/${korva_app_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/${korva_app_id}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The icon is drawn once, as SVG; the bitmaps software centres and older
  # desktops ask for are rendered from it at build time.
  set(korva_icon ${CMAKE_CURRENT_LIST_DIR}/icons/${korva_app_id}.svg)
  install(FILES ${korva_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  find_program(KORVA_RSVG_CONVERT rsvg-convert REQUIRED)
  set(korva_icon_pngs)
  foreach(size 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${korva_app_id}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${KORVA_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${korva_icon}
      DEPENDS ${korva_icon} VERBATIM)
    list(APPEND korva_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(korva_icons ALL DEPENDS ${korva_icon_pngs})
endif()
