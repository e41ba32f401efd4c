// Identifiers shared by the resource script and the code. The resource
// compiler reads this file too, so it holds preprocessor lines only.
#pragma once

// The program's icon, which the window class loads.
#define IDI_PROGRAM 1

// The product's name: the main window's title, every message's title, and the
// version resource's product name and description.
#define PRODUCT_NAME_TEXT "Quarv library importer"
