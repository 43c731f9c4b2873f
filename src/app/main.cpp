#include "app/talvex_radio_client.h"

wxIMPLEMENT_APP(talvexRadioClient);
