# Writes the licence text of the Debian copyright file as a Windows text file.
# Usage: cmake -DCOPYRIGHT=FILE -DOUTPUT=FILE -P WriteLicence.cmake
file(READ ${COPYRIGHT} copyright)
# The licence's own paragraph, the last one, after its "License:" line: each line indented by
# one blank, an empty line written as " .".
string(FIND "${copyright}" "\nLicense: MIT\n" start REVERSE)
if(start EQUAL -1)
    message(FATAL_ERROR "${COPYRIGHT} holds no MIT licence paragraph")
endif()
math(EXPR start "${start} + 14")
string(SUBSTRING "${copyright}" ${start} -1 licence)
string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" licence "${licence}")
string(REGEX REPLACE "(^|\n) " "\\1" licence "${licence}")
string(REGEX MATCH "Copyright: [^\n]*" holder "${copyright}")
string(REPLACE "Copyright: " "Copyright (C) " holder "${holder}")
string(REPLACE "\n" "\r\n" licence "MIT License\n\n${holder}\n\n${licence}")
file(WRITE ${OUTPUT} "${licence}")
