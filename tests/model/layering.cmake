# The line between the model and the windows, checked on the sources,
# sub-folders included. Runs as a step of the build and as the test
# model_layering; which folder may include which is tests/layering.cmake's.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../layering-tree.cmake)

# Nothing under model/ includes a widget, web or print header.
set(failures "")
qm_folder_sources(${ROOT} model sources)
foreach(source ${sources})
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "<Qt(Widgets|WebEngine[A-Za-z]*|PrintSupport)|<Q(Widget|Dialog|MessageBox|FileDialog|MainWindow|TextEdit|Printer|WebEngine[A-Za-z]*)>")
      string(APPEND failures "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "The model includes window-side headers:${failures}")
endif()

# Every statement lives in a store, and every transaction is ended by the
# model operation that began it: outside the model no SQL text, no call
# that ends a transaction or opens a savepoint, and no SQLite call of its
# own. The tests, the benchmarks and the fuzz targets set up and read rows
# with SQL of their own.
set(harnesses model tests bench fuzz)
# A statement at the start of a text, in capitals or in small letters
# ("Select a character" is a message, not a statement).
set(statement_patterns
    "\"[ \t]*(SELECT [^\"]* FROM|INSERT INTO|REPLACE INTO|UPDATE [A-Za-z_\"]+ SET|DELETE FROM)"
    "\"[ \t]*(CREATE|DROP) (TABLE|INDEX|TRIGGER|VIEW)|\"[ \t]*ALTER TABLE"
    "\"[ \t]*(PRAGMA|VACUUM|ATTACH|DETACH)[^A-Za-z0-9_]"
    "\"[ \t]*(BEGIN|COMMIT|END|ROLLBACK)( (TRANSACTION|DEFERRED|IMMEDIATE|EXCLUSIVE))*[^A-Za-z0-9_\"]*\""
    "\"[ \t]*(SAVEPOINT|RELEASE|ROLLBACK TO)( SAVEPOINT)? [A-Za-z_][A-Za-z0-9_]*[^A-Za-z0-9_\"]*\"")
foreach(pattern ${statement_patterns})
  string(TOLOWER "${pattern}" small)
  # "end" alone is too common a word to be taken for the statement.
  string(REPLACE "|end|" "|" small "${small}")
  list(APPEND statement_patterns "${small}")
endforeach()
set(ending_patterns
    "(\\.|->)(commit|rollback|beginWrite)\\(\\)"
    "(\\.|->)(savepoint|release|rollbackTo)\\([^)]"
    "(^|[^A-Za-z0-9_])sqlite3_[a-z_]+\\(")

set(statement_failures "")
set(ending_failures "")
qm_top_folders(${ROOT} present)
foreach(folder . ${present})
  if(folder IN_LIST harnesses)
    continue()
  endif()
  qm_folder_sources(${ROOT} ${folder} sources)
  foreach(source ${sources})
    foreach(kind statement ending)
      set(found "\n")
      foreach(pattern ${${kind}_patterns})
        file(STRINGS ${ROOT}/${source} lines REGEX "${pattern}")
        foreach(line ${lines})
          # A line that several patterns match is told once.
          string(FIND "${found}" "\n${line}\n" seen)
          if(seen EQUAL -1)
            string(APPEND found "${line}\n")
            string(APPEND ${kind}_failures "\n  ${source}: ${line}")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()
set(failures "")
if(statement_failures)
  string(APPEND failures "\nSQL outside the model's stores:${statement_failures}")
endif()
if(ending_failures)
  string(APPEND failures "\nTransactions ended outside the model:${ending_failures}")
endif()
if(failures)
  message(FATAL_ERROR "Only the model runs statements and ends transactions:${failures}")
endif()

# The tests, the benchmarks and the fuzz targets set up rows by column name:
# a row given by position breaks at the first column a later layout adds.
set(positional "")
foreach(folder tests bench fuzz)
  qm_folder_sources(${ROOT} ${folder} sources)
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} lines REGEX "INSERT INTO [A-Za-z_\"]+ (VALUES|SELECT)")
    foreach(line ${lines})
      string(APPEND positional "\n  ${source}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(positional)
  message(FATAL_ERROR "Rows inserted without naming their columns:${positional}")
endif()
