# Usage: cmake -DINPUT=nnotes.def -DOUTPUT=nnotes-full.def -P full-def.cmake
# The simulated runtime's full export list: the ordinals the program binds,
# and OSSetCurrentDateTime by name.
file(READ ${INPUT} exports)
file(WRITE ${OUTPUT} "${exports}    OSSetCurrentDateTime\n")
