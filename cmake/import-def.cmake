# Usage: cmake -DINPUT=nnotes.def -DOUTPUT=nnotes-imports.def -P import-def.cmake
# The runtime's ordinals under the names runtime/calls-x86.cpp imports them
# by: each operation's name with NotesImport_ before it.
file(READ ${INPUT} exports)
string(REGEX REPLACE "\n    ([A-Za-z]+)( +@)" "\n    NotesImport_\\1\\2" exports "${exports}")
file(WRITE ${OUTPUT} "${exports}")
