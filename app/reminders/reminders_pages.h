#pragma once

// Registers the pages and dialogs of this area with the page registry, by
// the page class names the module table uses. Called once at start-up by
// the application root.
void registerRemindersPages();

// Hands the company gate the push registration it starts once a company is
// reached (registerRemindersPages does it too): made at start-up, before
// the pages are registered.
void registerReminderPushRegistration();
