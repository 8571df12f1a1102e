// Every platform control, for forms that use many of them.
#pragma once

#include "platform/widgets/buttons.h"
#include "platform/widgets/color.h"
#include "platform/widgets/containers.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/date_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/edit.h"
#include "platform/widgets/focus.h"
#include "platform/widgets/guard.h"
#include "platform/widgets/mask.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/page_control.h"
