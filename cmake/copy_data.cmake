# Copies the run-time data folder into the program folder when it exists (a fresh clone
# before any data has landed has none).
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
