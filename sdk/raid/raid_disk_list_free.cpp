/*
 * Frees every node of a VEXARAIDDISK list; a null list frees nothing.
 */
#include <cstdlib>

#include "vexa/raid.h"

extern "C" void VEXARaidDiskListFree(VEXARAIDDISK* list) {
    while (list) {
        VEXARAIDDISK* next = list->next;
        std::free(list);
        list = next;
    }
}
