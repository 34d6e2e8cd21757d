# What wixl 0.101 cannot write, added to its package by msibuild: one query
# a line; lines that begin with # are comments.
#
# The install folder on the machine's PATH: "=" sets the variable on
# install, "-" takes our part out again on uninstall, "*" makes it the
# machine's, not the installing user's; "[~];" keeps what PATH held, before
# the folder: last, so that nothing of ours comes before System32. (Wine 8's
# msiexec takes the folder out again but leaves its ";" behind; that is
# Wine's, see tests/installer/check-msi.sh.)
CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)
INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'Command')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)
# Apps and Features' InstallLocation: the folder, once costing has settled
# it (type 51 sets a property; wixl writes this action deferred and at the
# wrong place in the sequence).
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetInstallLocation', 1001)
