/*
 * Registers the window classes of the intro, the answer line, the picture selector and the picture
 * button, in that order, stopping at the first failure.
 */
#include "typing/shell/tutor_classes.h"

#include "typing/controls/bmp_button.h"
#include "typing/controls/bmp_menu.h"
#include "typing/controls/game_edit.h"
#include "typing/screens/intro.h"

bool tutor_classes_register()
{
    return intro_register() && game_edit_register() && bmp_menu_register() && bmp_button_register();
}
