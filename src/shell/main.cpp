// main: the program's entry point.
#include "shell/con.h"
#include "platform/tavi_log.h"

#include <clocale>

int main(int argc, char **argv)
{
    setlocale(LC_NUMERIC, "C");
    con_clear();
    con_print("Skarvo: no game data set is built yet");
    tavi_log(nullptr);
    return 0;
}
