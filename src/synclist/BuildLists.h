#pragma once

class Session;

// Turns the items read from a template into rows of both lists, with their
// statuses, check boxes and progress. False only after a cancel while the
// window closes, or after a failure (shown); the rows built so far stay.
bool BuildListsFromTemplate(Session &s);
