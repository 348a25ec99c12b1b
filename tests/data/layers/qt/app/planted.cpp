// Planted: the application layer must stay toolkit-free.
#include <QString>
