/*
 * Linux entry: hands main's arguments, by address for GTK, to the shared entry.
 */
#include "app/program_entry.h"

int main(int argc, char** argv) {
  return bright_setup::RunProgram(bright_setup::ProgramStartOfMain(&argc, &argv));
}
