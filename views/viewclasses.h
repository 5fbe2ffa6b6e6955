// What the program registers of the screens at start, before the document
// template is made: the form templates and each built view's class under its
// role.
#pragma once

// The code-defined form templates of the screens (only their size and
// background matter; the layout files place the controls).
void registerViewResources();
// registerViewResources, then the class of each built screen under its role.
void registerViewClasses();
