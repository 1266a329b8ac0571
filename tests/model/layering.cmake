# The line between the model and the windows, checked on the sources:
# nothing under model/ includes a widget, web or print header, or the
# dialog seam and the other window-side code of core/.
file(GLOB sources ${ROOT}/model/*.h ${ROOT}/model/*.cpp)
set(failures "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "<Qt(Widgets|WebEngine[A-Za-z]*|PrintSupport)|<Q(Widget|Dialog|MessageBox|FileDialog|MainWindow|TextEdit|Printer|WebEngine[A-Za-z]*)>|\"(core|chooser|entry|sheet|journal|images|transfer|library)/")
      string(APPEND failures "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "The model includes window-side headers:${failures}")
endif()
