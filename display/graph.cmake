# The spectrum graph: drawing logic without windows in a library of its own,
# so tests and benchmarks draw on a plain canvas; the main window's graph,
# cursor, history, reference and export handlers join orvex_ui.
add_library(orvex_graph STATIC
  ${CMAKE_CURRENT_LIST_DIR}/graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphrender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphdata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stripchart.cpp
)
target_include_directories(orvex_graph PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvex_graph PUBLIC orvex_canvas orvex_calibration orvex_measurement orvex_core Qt5::Gui)
set_target_properties(orvex_graph PROPERTIES AUTOMOC OFF)

set_property(GLOBAL APPEND PROPERTY ORVEX_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineswindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lineswindow.h
  ${CMAKE_CURRENT_LIST_DIR}/timeserieswindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeserieswindow.h
  ${CMAKE_CURRENT_LIST_DIR}/hlavneOkno_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logwindow.h
)
