# Precompiled Qt headers, for a build that asks for them
# (-DQM_PRECOMPILED_HEADERS=ON): the Qt headers nearly every file of the
# windows and the tests reads, parsed once for all of them rather than once
# a file. Only Qt's headers go in, never one of the project's, so what the
# layer checks see a file read is still what the file itself includes.
#
# A header the precompiled set brings lets a file build that forgot to
# include it; so the setting stays off by default, and CI builds once
# without it (./test.sh), which refuses such a file, and once with it
# (scripts/test-sanitized.sh).
#
# One set is made for each kind of target and used by every target of that
# kind (REUSE_FROM): a set made once a target would cost more than it saves
# for the many targets of one or two files (each test is one). The maker of
# each set links what its users link, so that the flags and definitions are
# the same, which the compiler insists on (a set that does not fit is an
# error: -Winvalid-pch with warnings as errors).
option(QM_PRECOMPILED_HEADERS "Precompile the Qt headers the windows and the tests read" OFF)

set(QM_PRECOMPILED_windows
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
    <QtCore/QPointer> <QtCore/QFileInfo> <QtCore/QDir> <QtCore/QTimer>
    <QtGui/QAction> <QtGui/QPainter>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QMainWindow> <QtWidgets/QDialog>
    <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QPushButton> <QtWidgets/QComboBox>
    <QtWidgets/QGroupBox> <QtWidgets/QMenu> <QtWidgets/QTextEdit>)
set(QM_PRECOMPILED_tests ${QM_PRECOMPILED_windows} <QtTest/QTest> <QtTest/QSignalSpy>)
set(QM_PRECOMPILED_modeltests
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
    <QtCore/QByteArray> <QtCore/QFile> <QtCore/QDir> <QtCore/QRegularExpression>
    <QtTest/QTest> <QtTest/QSignalSpy>)

# The maker of the set `kind`, compiled as a target of that kind that links
# `libs` and compiles with `options` would be.
function(qm_precompiled_set kind)
  if(NOT QM_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(PS "PIC" "" "LIBS;OPTIONS" ${ARGN})
  set(empty ${CMAKE_BINARY_DIR}/precompiled/${kind}.cpp)
  file(WRITE ${empty} "")
  add_library(qm_precompiled_${kind} OBJECT ${empty})
  target_link_libraries(qm_precompiled_${kind} PRIVATE ${PS_LIBS})
  target_compile_options(qm_precompiled_${kind} PRIVATE ${PS_OPTIONS})
  target_precompile_headers(qm_precompiled_${kind} PRIVATE ${QM_PRECOMPILED_${kind}})
  set_target_properties(qm_precompiled_${kind} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ${PS_PIC})
endfunction()

# `target` compiles with the set `kind`.
function(qm_precompiled target kind)
  if(QM_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM qm_precompiled_${kind})
  endif()
endfunction()

